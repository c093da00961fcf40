#pragma once
// The program configuration dialog: seven pages of settings over a working copy
// (TConfigurationModel), with tests of the sound, network message and e-mail settings as
// typed, and OK / Apply / Cancel. The dialog lives for the whole run; Init refills it
// from the applied settings before each showing.
#include "console/configuration_model.h"
#include "console/model_thresholds.h"

#include <QDialog>
#include <QMessageBox>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QSpinBox;
class QStackedWidget;

namespace kvl {

class TAlertSound;
class TCheckListView;
class TEventTypeItems;
class TFormAlertConfig;
class TMailSender;
class TWebhookPage;

class TFormConfiguration : public QDialog {
    Q_OBJECT
public:
    // The dialog's results.
    static constexpr int ResultOk = 1;
    static constexpr int ResultCancel = 2;
    // Help contexts: the dialog, then one per page.
    static constexpr int HelpContext = 1100;

    explicit TFormConfiguration(TServerSettings &settings, QWidget *parent = nullptr);
    ~TFormConfiguration() override;

    // What applying does to the running program (the owner fills them).
    TConfigurationHooks Hooks;
    // The sound test plays through it; without one the test does nothing.
    TAlertSound *Sound = nullptr;
    // The mail test sends through it; without one the test does nothing.
    TMailSender *Mailer = nullptr;
    // Where the database program is looked for.
    QString ProgramFolder;

    // Seams for the dialog's own windows; each has a default.
    std::function<void(QMessageBox::Icon icon, const QString &title, const QString &text)> ShowMessage;
    std::function<std::optional<QColor>(const QColor &current)> ChooseColor;
    std::function<QString(const QString &start, const QString &filter)> ChooseFile;
    // Shows the alert kinds window placed and filled; returns when it closed.
    std::function<void(TFormAlertConfig &window)> RunAlertConfig;

    void Init(bool firstTime);
    // Apply or OK changed the settings since the last Init with the first-time flag.
    bool AppliedSinceOpening() const { return m_applied; }
    void InitLang(bool firstTime);
    // False when the user chose to complete the e-mail settings first.
    bool ApplyChanges();
    void OkClicked();
    void ApplyClicked();
    void CancelClicked();

    void SelectPage(int page);
    int CurrentPage() const;
    void TestSound();
    void SendTestNetMessage();
    void BrowseNetTarget();
    // False when nothing was started: a field missing, or a send already running.
    bool MailTest();
    void ChooseMailAccount(int index);
    void SelectSoundFile();
    void SelectCustomMessageFile();
    void ChooseTrayColor(int which);
    // The alert kinds of an event list row, opened at a point of the screen.
    void ShowAlertConfig(int row, QPoint globalPos);
    void ConfigureDatabase();
    // The per-model list of temperature (1) or health (2) in its own dialog.
    void EditModelList(TModelListKind kind);
    // Draws the three tray examples from the colours of the working copy.
    void DisplayTrayExampleImages();

    TConfigurationModel &Model() { return m_model; }
    // The controls take the working copy, and the copy the controls.
    void ModelToControls();
    void ControlsToModel();
    // The mail accounts of the system (filled once).
    void FillSMTPAccounts(const QStringList &accounts, int defaultIndex);
    // Where the alert kinds text of a row starts and ends in the event list (viewport).
    QRect AlertTextRect(int row) const;
    TCheckListView *EventList() const { return m_eventList; }
    TWebhookPage *WebhookPage() const { return m_webhookPage; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildPages();
    QWidget *BuildPreferencesPage();
    QWidget *BuildThresholdsPage();
    QWidget *BuildTrayPage();
    QWidget *BuildEventsPage();
    QWidget *BuildAlertsPage();
    QWidget *BuildEmailPage();
    QWidget *BuildDatabasePage();
    void UpdateHeader();
    void LimitsChanged();
    // A threshold outside the range its partner leaves it: says the range, shows the box
    // and gives false, so nothing is applied.
    bool LimitsAccepted();
    void AssignDialogButtonLetters();
    // Says that the field holds no port and puts the cursor in it.
    void RefusePort(TPortField field);
    void Message(QMessageBox::Icon icon, const QString &title, const QString &text);
    TConfigurationHooks DialogHooks();

    TServerSettings &m_settings;
    TConfigurationModel m_model;
    QStringList m_mailAccounts;
    bool m_filling = false;
    bool m_applied = false;
    QListWidget *m_pageList = nullptr;
    QLabel *m_header = nullptr;
    QStackedWidget *m_pages = nullptr;
    TCheckListView *m_eventList = nullptr;
    TEventTypeItems *m_eventItems = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_apply = nullptr;
    QPushButton *m_cancel = nullptr;
    TWebhookPage *m_webhookPage = nullptr;
};

} // namespace kvl
