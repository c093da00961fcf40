#pragma once
// The few fixed forms the agent checks names against (device and terminal names, device
// types, ids), matched by hand: the agent's own footprint counts on a monitored host, and
// a regular-expression engine would be loaded and compiled for these alone.
#include <QStringView>

#include <initializer_list>
#include <optional>

namespace kvl::agent {

// The whole text (or, with prefixOnly, its start) has the form: literal characters, where
// '#' stands for one or more ASCII digits, '@' for one or more lowercase ASCII letters and
// '*' for one or more ASCII letters or digits. "sd@#" matches "sdb1", "nvme#n#" "nvme0n1".
bool HasForm(QStringView text, const char *form, bool prefixOnly = false);
bool HasAnyForm(QStringView text, std::initializer_list<const char *> forms, bool prefixOnly = false);

// "nvme0" of the namespace "nvme0n1"; nothing for any other name.
std::optional<QStringView> NvmeControllerOf(QStringView name);

// Every character is an ASCII letter or digit or one of `others`; not empty.
bool IsWordOf(QStringView text, const char *others);

} // namespace kvl::agent
