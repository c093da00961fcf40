#pragma once
// Stands in for the desktop's viewer while it lives: records every file address the
// program asks the desktop to open (the help file at a topic, for example).
#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

namespace kvl::test {

class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    TUrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    ~TUrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> opened;
public Q_SLOTS:
    void Open(const QUrl &url) { opened << url; }
};

} // namespace kvl::test
