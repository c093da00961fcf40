#pragma once
// The boxes and windows of the drive list's agent commands: message boxes, the message
// input, the acoustic level dialog, the configuration editor and the project log viewer.
#include "console/packet_commands.h"

class QWidget;

namespace kvl {

class TPacketPromptBoxes : public IPacketPrompts {
public:
    TPacketPromptBoxes(QWidget *parent, TWindowState &windowState, QByteArray agentCodePage);
    // Where the editor's test buttons send their packets.
    void SetConfigSender(IConfigSender *sender) { m_sender = sender; }
    void SetAgentCodePage(QByteArray codePage) { m_codePage = std::move(codePage); }

    bool AskYesNo(const QString &title, const QString &text) override;
    TAnswer AskYesNoCancel(const QString &title, const QString &text) override;
    std::optional<QString> InputText(const QString &title, const QString &prompt, const QString &value) override;
    void ShowError(const QString &title, const QString &text) override;
    std::optional<int> AskAcousticLevel(int current, int recommended) override;
    int OpenConfigEditor(const QList<PDriveRecord> &hostDrives, const THostExchangeFiles &files) override;
    void ViewProjectLog(const QString &title, const QString &file) override;

private:
    QWidget *m_parent;
    TWindowState &m_windowState;
    QByteArray m_codePage;
    IConfigSender *m_sender = nullptr;
};

// The "/DEBUG" question before a packet goes out.
bool AskAllowSend(QWidget *parent, const QString &host, int port, const QString &packetText);

} // namespace kvl
