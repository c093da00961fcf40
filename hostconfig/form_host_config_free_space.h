#pragma once
// The free-space thresholds dialog of the configuration editor's alerts page: one limit
// for every volume of the host or one per volume, in percent of the volume or in
// megabytes, kept in step in a track bar and a number field. It works on a copy of the
// editor's list; OK hands the copy back.
#include "hostconfig/model/free_space_thresholds.h"

#include <QDialog>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QSpinBox;

namespace kvl {

class TFormHostConfigFreeSpace : public QDialog {
    Q_OBJECT
public:
    // `letters` and `totalMegabytes`: the host's volumes as it reported them.
    TFormHostConfigFreeSpace(const QStringList &thresholds, const QString &letters,
                             std::vector<qint64> totalMegabytes, QWidget *parent = nullptr);

    // The list as OK leaves it ("GLOBAL" from the same-for-all box).
    QStringList Result() const;
    const TFreeSpaceThresholds &Thresholds() const { return m_thresholds; }

    QComboBox *ComboBox1() const { return m_volumes; }
    QCheckBox *CheckBox1() const { return m_sameForAll; }
    QCheckBox *CheckBox2() const { return m_megabytes; }
    QSlider *TrackBar1() const { return m_trackBar; }
    QSpinBox *SpinEdit1() const { return m_spin; }
    QLabel *Label1() const { return m_warning; }
    QLabel *Label2() const { return m_size; }
    QLabel *Label7() const { return m_unit; }

private:
    void SetLanguage();
    void ComboBox1Change();
    void SameForAllClick();
    // The controls from the model; their own change signals are ignored meanwhile.
    void ShowLimit();

    TFreeSpaceThresholds m_thresholds;
    QString m_letters;
    std::vector<qint64> m_totalMegabytes;
    QComboBox *m_volumes = nullptr;
    QCheckBox *m_sameForAll = nullptr;
    QCheckBox *m_megabytes = nullptr;
    QSlider *m_trackBar = nullptr;
    QSpinBox *m_spin = nullptr;
    QLabel *m_warning = nullptr;
    QLabel *m_size = nullptr;
    QLabel *m_unit = nullptr;
    bool m_showing = false;
};

// Runs the dialog on the editor's list; true and the list changed after OK.
bool EditFreeSpaceThresholds(QWidget *parent, QStringList &thresholds, const QString &letters,
                             const std::vector<qint64> &totalMegabytes);

} // namespace kvl
