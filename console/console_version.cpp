namespace kvl { const char *ConsoleLibraryName() { return "console"; } }
