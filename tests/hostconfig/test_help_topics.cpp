// The help file answers every window of the agent configuration editor: each is built here
// as the editor builds it, and every context F1 can reach in it must be an anchor of the
// help file beside the program. A window class of the editor that this test does not build
// fails the test.
#include "foundation/lang_text.h"
#include "hostconfig/config_prompts.h"
#include "hostconfig/config_sender.h"
#include "hostconfig/form_add_reg.h"
#include "hostconfig/form_host_config.h"
#include "hostconfig/form_host_config_free_space.h"
#include "support/help_topics_check.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <memory>

using namespace kvl;

namespace {

class TNoSender : public IConfigSender {
public:
    bool SendConfigurationBackToSingleHost(const QString &, int, const QString &, const QString &,
                                           const QString &) override
    {
        return false;
    }
};

struct TEditorWindows {
    TNoSender Sender;
    TBoxPrompts Prompts;
    std::unique_ptr<TFormHostConfig> Editor;
    std::unique_ptr<TFormHostConfigFreeSpace> FreeSpace =
        std::make_unique<TFormHostConfigFreeSpace>(QStringList(), QStringLiteral("C"), std::vector<qint64>{237824});
    std::unique_ptr<TFormAddReg> AddReg = std::make_unique<TFormAddReg>(Prompts);

    TEditorWindows()
    {
        THostConfigSnapshot snapshot;
        snapshot.HostName = QStringLiteral("PC1");
        snapshot.HostPort = 61230;
        Editor = std::make_unique<TFormHostConfig>(snapshot, Sender, &Prompts);
        Editor->PrepareConfigWin();
    }
    QList<QWidget *> All() const { return {Editor.get(), FreeSpace.get(), AddReg.get()}; }
};

} // namespace

TEST(HelpTopics, EveryContextOfTheEditorsWindowsIsATopicOfTheHelpFile)
{
    TEditorWindows windows;
    test::ExpectEveryWindowHasItsTopics(windows.All(), {QStringLiteral("hostconfig")});
}

TEST(HelpTopics, F1InTheFreeSpaceWindowOpensItsTopic)
{
    TEditorWindows windows;
    InstallContextHelpKey(qobject_cast<QApplication *>(QCoreApplication::instance()), test::ProgramFolderOfBuild());
    test::ExpectF1OpensTopic(windows.FreeSpace.get(), 1025);
}
