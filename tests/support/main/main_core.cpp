// GoogleTest entry for core and foundation tests: a QCoreApplication exists for the
// whole run so that timers, sockets and queued signals work inside tests.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
