// Every port of the settings file is read alike: the push endpoint's, the mail server's and
// the web view's. A value one of them refuses is refused by all, so that a port written as
// "+80" or " 80" never opens one listener while another says it is no port. (Blanks at the
// end of a line are no part of any value of the file.)
#include "core/server/settings.h"
#include "foundation/ini_file.h"
#include "web/web_settings.h"

#include <gtest/gtest.h>

using namespace kvl;

namespace {

struct TPortCase {
    const char *Text;
    int Port; // 0: refused
};

class SettingsPorts : public ::testing::TestWithParam<TPortCase> {};

IniFile FileWith(const QString &text)
{
    IniFile ini;
    ini.LoadFromText(QStringLiteral("[General]\nConnectionPort=%1\n[AlertCfg]\nMailSMTPPort=%1\n[Web]\nPort=%1\n")
                         .arg(text));
    return ini;
}

} // namespace

TEST_P(SettingsPorts, EveryPortOfTheFileReadsAlike)
{
    const TPortCase &c = GetParam();
    const IniFile ini = FileWith(QLatin1String(c.Text));
    TServerSettings settings;
    settings.Load(ini, TSettingsLoadOptions());
    QStringList problems;
    bool usable = false;
    const TWebSettings web = ReadWebSettings(ini, problems, usable);

    EXPECT_EQ(settings.ConnectionPort, c.Port);
    EXPECT_EQ(settings.MailSMTPPort, c.Port);
    EXPECT_EQ(usable, c.Port != 0) << problems.join(QLatin1Char('\n')).toStdString();
    if (c.Port == 0) {
        EXPECT_EQ(settings.ConnectionPortRefused, QLatin1String(c.Text));
        EXPECT_EQ(settings.MailSMTPPortRefused, QLatin1String(c.Text));
        ASSERT_EQ(problems.size(), 1);
        EXPECT_TRUE(problems[0].startsWith(QStringLiteral("[Web] Port=%1 is no port").arg(QLatin1String(c.Text))))
            << problems[0].toStdString();
    } else {
        EXPECT_EQ(web.Port, c.Port);
        EXPECT_TRUE(problems.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Values, SettingsPorts,
                         ::testing::Values(TPortCase{"23295", 23295}, TPortCase{"1", 1}, TPortCase{"65535", 65535},
                                           TPortCase{"+23295", 0}, TPortCase{" 23295", 0}, TPortCase{"23295 ", 23295},
                                           TPortCase{"023295", 0}, TPortCase{"02329", 0}, TPortCase{"0", 0},
                                           TPortCase{"65536", 0}, TPortCase{"-1", 0}, TPortCase{"0x5AFF", 0},
                                           TPortCase{"23295x", 0}, TPortCase{"٢٣٢٩٥", 0}));
