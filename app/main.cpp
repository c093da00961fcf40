// Program entry. Until the start-up code lands it only names itself.
#include <cstdio>

int main(int argc, char **argv)
{
    std::printf("Korvanel Fleetwise Server %s\n", KVL_VERSION);
    return 0;
}
