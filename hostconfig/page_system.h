/*
 * Declares three pages. Two have only constructors. Advanced Options keeps pointers to its
 * frequency, clock and XML widgets so ShowFrequency, UpdateEnabling and SelectXmlFile can reach
 * them after construction.
 */
#pragma once
// Pages "Update", "Advanced Options" and "Disk Control": the agent's own upkeep.
#include "hostconfig/config_page.h"

class QSlider;

namespace kvl {

class TPageUpdate : public TConfigPage {
    Q_OBJECT
public:
    explicit TPageUpdate(TConfigEditorContext &context, QWidget *parent = nullptr);
};

class TPageAdvanced : public TConfigPage {
    Q_OBJECT
public:
    explicit TPageAdvanced(TConfigEditorContext &context, QWidget *parent = nullptr);
    // Exposes the frequency label so its text can be read from outside the page.
    QLabel *FrequencyText() const { return m_frequencyText; }

protected:
    void UpdateEnabling() override;

private:
    void ShowFrequency(int step);
    void SelectXmlFile();

    QSlider *m_frequency = nullptr;
    QLabel *m_frequencyText = nullptr;
    QCheckBox *m_clock = nullptr;
    QCheckBox *m_startup = nullptr;
    QCheckBox *m_at = nullptr;
    QLineEdit *m_time = nullptr;
    QLabel *m_xmlFile = nullptr;
};

class TPageDiskControl : public TConfigPage {
    Q_OBJECT
public:
    explicit TPageDiskControl(TConfigEditorContext &context, QWidget *parent = nullptr);
};

} // namespace kvl
