/*
 * Declares the Status Window page. Its preview size, check-list models and widget pointers are
 * shared by the constructor, the select handlers and ShowOwnValues. FormShown redraws the colour
 * preview each time the page appears, and UpdateEnabling and ShowOwnValues override the
 * TConfigPage hooks.
 */
#pragma once
// Page "Status Window": the look of the agent's status window and its desktop output.
#include "hostconfig/check_rows_model.h"
#include "hostconfig/config_page.h"

class QRadioButton;
class QTreeView;

namespace kvl {

class TPageStatusWindow : public TConfigPage {
    Q_OBJECT
public:
    // Size in pixels of both the preview label and the image that UpdateColorPreview paints into
    // it.
    static constexpr int PreviewWidth = 96;
    static constexpr int PreviewHeight = 48;

    explicit TPageStatusWindow(TConfigEditorContext &context, QWidget *parent = nullptr);
    void FormShown() override { UpdateColorPreview(); }
    QLabel *ColorPreview() const { return m_preview; }
    TCheckRowsModel &InformationList() { return m_information; }
    TCheckRowsModel &GadgetList() { return m_gadget; }

protected:
    void UpdateEnabling() override;
    void ShowOwnValues() override;

private:
    void BackgroundChosen();
    void SelectColor();
    void SelectImage();
    void SelectFont();
    void SelectFontColor();
    void UpdateColorPreview();
    void ShowFont();

    QRadioButton *m_colorRadio = nullptr;
    QRadioButton *m_imageRadio = nullptr;
    QPushButton *m_colorSelect = nullptr;
    QPushButton *m_imageSelect = nullptr;
    QLabel *m_imageName = nullptr;
    QLabel *m_preview = nullptr;
    QLabel *m_fontName = nullptr;
    QPushButton *m_fontColor = nullptr;
    QCheckBox *m_desktop = nullptr;
    QWidget *m_desktopFields = nullptr;
    TCheckRowsModel m_information{1};
    TCheckRowsModel m_gadget{1};
};

} // namespace kvl
