// The run-time boxes that ask for one text (a message to send, a text to find, the name
// of a new project) through the windows that open them.
#include "console/form_xml_show.h"
#include "console/packet_prompt_boxes.h"
#include "core/server/window_state.h"
#include "hostconfig/config_prompts.h"
#include "support/modal_answer.h"
#include "support/temp_data_folder.h"

#include <QInputDialog>
#include <QLineEdit>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

using namespace kvl;
// The boxes that ask for a message, a search text or a project name are wide enough for a
// sentence, and their edit spans the box; what was typed comes back.
TEST(TextBoxes, SendMessageFindAndNewProjectSpanTheirBox)
{
    test::TTempDataFolder data;
    TWindowState state;
    TPacketPromptBoxes packetBoxes(nullptr, state, QByteArrayLiteral("windows-1252"));
    TBoxPrompts configBoxes;
    TFormXMLShow viewer;
    viewer.show();
    const struct {
        const char *name;
        std::function<bool(QString &)> ask;
    } boxes[] = {
        {"Send Message",
         [&](QString &text) {
             const std::optional<QString> typed =
                 packetBoxes.InputText(QStringLiteral("Send Message"), QStringLiteral("Message:"), text);
             text = typed.value_or(text);
             return typed.has_value();
         }},
        {"Find",
         [&](QString &text) {
             viewer.Find1Click();
             text = XMLSearchText();
             return true;
         }},
        {"New Project",
         [&](QString &text) {
             return configBoxes.InputText(nullptr, QStringLiteral("New Project"), QStringLiteral("Name:"), text, false);
         }},
    };
    const QString sentence = QStringLiteral("Please save your work: the disk check starts at noon.");
    for (const auto &[name, ask] : boxes) {
        SCOPED_TRACE(name);
        int editWidth = 0, boxWidth = 0, sentenceWidth = 0;
        test::TModalAnswerer answer([&](QWidget *window) {
            auto *box = qobject_cast<QInputDialog *>(window);
            ASSERT_NE(box, nullptr);
            auto *edit = box->findChild<QLineEdit *>();
            ASSERT_NE(edit, nullptr);
            editWidth = edit->width();
            boxWidth = box->contentsRect().width();
            sentenceWidth = edit->fontMetrics().horizontalAdvance(sentence);
            box->setTextValue(sentence);
            box->accept();
        });
        QString text;
        ASSERT_TRUE(ask(text));
        EXPECT_EQ(text, sentence);
        EXPECT_GT(editWidth, sentenceWidth);
        EXPECT_LE(boxWidth - editWidth, 40) << "edit " << editWidth << " of " << boxWidth;
    }
}
