#pragma once
// The main window over a private data folder, created as the program creates it, for
// the tests of the windows it owns.
#include "console/main_form.h"
#include "core/model/model_test_files.h"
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

} // namespace kvl::test
