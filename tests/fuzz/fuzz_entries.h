#pragma once
// Entry points that feed one input to the code where outside bytes enter the server. The
// libFuzzer programs call them with generated inputs (clang, sanitizers); the test suite
// calls the same functions with the fixtures and with every input a fuzzer ever found.
// An entry aborts when the code breaks a property it must keep (a saved file that reads
// back differently, a field that does not read back as written), so that a fuzzer reports
// such inputs as crashes.
#include <cstddef>
#include <cstdint>

namespace kvl::fuzz {

using TFuzzEntry = int (*)(const uint8_t *data, size_t size);

struct TFuzzTarget {
    const char *Name;
    TFuzzEntry Entry;
};

// Every target, by the name its program, seed list and regression folder use.
const TFuzzTarget *FuzzTargets(size_t &count);
TFuzzEntry FindFuzzEntry(const char *name);

int FuzzReportLoading(const uint8_t *data, size_t size);
int FuzzAgentReply(const uint8_t *data, size_t size);
int FuzzReportPackage(const uint8_t *data, size_t size);
int FuzzLhaDecoder(const uint8_t *data, size_t size);
int FuzzIniFile(const uint8_t *data, size_t size);
int FuzzPollList(const uint8_t *data, size_t size);
int FuzzLanguageFile(const uint8_t *data, size_t size);
int FuzzFields(const uint8_t *data, size_t size);
int FuzzPipeMessages(const uint8_t *data, size_t size);
int FuzzHostJobReply(const uint8_t *data, size_t size);
int FuzzPushRequest(const uint8_t *data, size_t size);
int FuzzCustomization(const uint8_t *data, size_t size);
int FuzzMailQueue(const uint8_t *data, size_t size);
int FuzzHostIni(const uint8_t *data, size_t size);
int FuzzEventLog(const uint8_t *data, size_t size);
int FuzzAgentConfig(const uint8_t *data, size_t size);
int FuzzActionsFile(const uint8_t *data, size_t size);
int FuzzHostImport(const uint8_t *data, size_t size);
int FuzzSmartctlReport(const uint8_t *data, size_t size);

} // namespace kvl::fuzz
