namespace kvl { const char *HostConfigLibraryName() { return "hostconfig"; } }
