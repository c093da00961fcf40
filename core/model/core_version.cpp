// Keeps the core library non-empty while its first modules are written.
namespace kvl { const char *CoreLibraryName() { return "core"; } }
