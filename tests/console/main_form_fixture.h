#pragma once
// The main window over a private data folder, created as the program creates it, for
// the tests of the windows it owns.
#include "console/main_form.h"
#include "core/model/model_test_files.h"
#include "support/report_builder.h"
#include "support/temp_data_folder.h"

#include <gtest/gtest.h>
#include <memory>

namespace kvl::test {

// With settings, the settings file holds them first. Closing does not wait.
inline std::unique_ptr<TFormKVLS> MakeMainForm(const TTempDataFolder &data, const QByteArray &settings = {},
                                               const QStringList &arguments = {})
{
    if (!settings.isEmpty())
        WriteFile(data.File(QStringLiteral("korvanel-server.ini")), settings);
    TServerCoreOptions options;
    options.PushListenAddress = QStringLiteral("127.0.0.1");
    options.Arguments = arguments;
    options.ProgramFolder = data.File(QStringLiteral("program/"));
    auto form = std::make_unique<TFormKVLS>(options);
    form->Core().ShutdownWaitStep = [] {};
    EXPECT_TRUE(form->FormCreate().IsOk());
    return form;
}

// Started as the program starts it (captions, tray, monitoring as set) and shown.
inline std::unique_ptr<TFormKVLS> MakeShownMainForm(const TTempDataFolder &data, const QStringList &arguments = {})
{
    auto form = MakeMainForm(data, {}, arguments);
    form->InitServer();
    form->resize(1000, 700);
    form->show();
    return form;
}

// The folder of a host (name_port, or a pushed host's key) with one stored report of one
// disk.
inline QString WriteStoredHost(const TTempDataFolder &data, const QString &folder, const QString &serial)
{
    TReportSpec spec;
    spec.ComputerName = folder.section(QLatin1Char('_'), 0, 0);
    spec.Disks = {MakeDisk(serial)};
    const QString path = data.File(QStringLiteral("HostData/") + folder);
    WriteFile(path + QStringLiteral("/data_2026_01_15.xml"), BuildReport(spec));
    return path;
}

} // namespace kvl::test
