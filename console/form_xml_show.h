#pragma once
// The host details viewer: a host's latest stored report as an expandable tree of
// labels and values, tables as rows of cells under a bold header row. The user searches
// the tree, copies a value or the whole tree as text and saves the tree as a text file.
#include "core/model/xml_report_view.h"
#include "console/xml_tree_model.h"

#include <QDialog>

#include <functional>

class QAction;
class QMenu;
class QPushButton;
class QTreeView;

namespace kvl {

// The text a search looks for, kept between viewers.
QString &XMLSearchText();

class TFormXMLShow : public QDialog {
    Q_OBJECT
public:
    static constexpr int NameColumnWidth = 300;
    static constexpr int ValueColumnWidth = 1000;

    explicit TFormXMLShow(QWidget *parent = nullptr);
    ~TFormXMLShow() override;

    // Sets the captions from the numbered texts and the window title.
    void SetTexts(const QString &caption);
    // Opens the report (repaired when needed), prepares it and fills the tree with the
    // first row selected. The error of a report that cannot be opened is the result.
    Status Init(const QString &fileName);

    QString FileName() const { return m_fileName; }
    TXMLReportView &Report() { return m_report; }
    TXMLTreeModel &Model() { return m_model; }
    QTreeView *Tree() const { return m_tree; }
    QMenu *PopupMenu() const { return m_popupMenu; }

    // Seams for the dialogs the viewer opens; each asks the user when left empty.
    // The find box: true on OK with the text entered.
    std::function<bool(const QString &title, const QString &prompt, QString &text)> AskFindText;
    // The save dialog: the chosen file, empty when cancelled.
    std::function<QString(const QString &filter)> AskSaveFileName;
    std::function<void(const QString &title, const QString &text)> ShowError;

    void Find1Click();
    void FindAgain1Click();
    void CopyThisValueToClipboard1Click();
    void CopyToClipboard1Click();
    void ButtonSaveClick();
    // The whole tree as text, each line ended by CR LF.
    QString ExportText();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Search(int from);
    void FitValueColumn();
    void SpanTableRows(const QModelIndex &parent);
    QAction *AddMenuAction(const QKeySequence &shortcut, void (TFormXMLShow::*slot)());

    QString m_fileName;
    QString m_findTitle;
    QString m_findPrompt;
    QString m_saveFilter;
    TXMLReportView m_report;
    TXMLTreeModel m_model;
    QTreeView *m_tree = nullptr;
    QPushButton *m_buttonFind = nullptr;
    QPushButton *m_buttonSave = nullptr;
    QPushButton *m_buttonCancel = nullptr;
    QMenu *m_popupMenu = nullptr;
    QAction *m_find1 = nullptr;
    QAction *m_findAgain1 = nullptr;
    QAction *m_copyThisValue1 = nullptr;
    QAction *m_copyAll1 = nullptr;
};

// Opens the host's report in the viewer, shows it modally and frees it. Nothing when the
// file does not exist; a report that cannot be opened is told to the user.
void ShowHostDetails(QWidget *parent, const QString &reportFile, const QString &caption);

} // namespace kvl
