namespace kvl { const char *WidgetsLibraryName() { return "foundation_widgets"; } }
