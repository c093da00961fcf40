#pragma once
// A server core started on a private data folder whose hosts' reports are stored before
// the start, and its web view on a free loopback port.
#include "core/model/report_files.h"
#include "core/server/server_core.h"
#include "support/file_bytes.h"
#include "support/http_client.h"
#include "support/report_builder.h"
#include "support/temp_data_folder.h"
#include "web/web_view.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace kvl::test {

struct TWebHost {
    QString Name;
    TReportSpec Report;
    // Stored history: health and temperature of each hourly copy, oldest first.
    QList<QPair<QString, QString>> History;
    // The day's report as these bytes instead of one built from Report.
    QByteArray Raw{};
    // When the day's report was received (its file's time); now when invalid.
    QDateTime ReceivedAt{};
};

// Three hosts: a good and a critical drive with stored history, a hot one, and a model
// name that holds markup.
inline QList<TWebHost> WebTestFleet()
{
    TWebHost alpha{QStringLiteral("alpha"), {}, {}};
    alpha.Report.ComputerName = QStringLiteral("PC-ALPHA");
    alpha.Report.Disks = {MakeDisk(QStringLiteral("A-GOOD"), QStringLiteral("100 %"), QStringLiteral("35 C")),
                          MakeDisk(QStringLiteral("A-LOW"), QStringLiteral("40 %"), QStringLiteral("45 C"))};
    alpha.History = {{QStringLiteral("98 %"), QStringLiteral("30 C")},
                     {QStringLiteral("90 %"), QStringLiteral("33 C")},
                     {QStringLiteral("85 %"), QStringLiteral("36 C")}};
    TWebHost beta{QStringLiteral("beta"), {}, {}};
    beta.Report.ComputerName = QStringLiteral("PC-BETA");
    beta.Report.Disks = {MakeDisk(QStringLiteral("B-WARN"), QStringLiteral("75 %"), QStringLiteral("52 C"))};
    // Markup in a model name, as an agent may send it (escaped once in its XML).
    TWebHost gamma{QStringLiteral("gamma"), {}, {}};
    gamma.Report.ComputerName = QStringLiteral("PC-GAMMA");
    TDiskSpec marked = MakeDisk(QStringLiteral("G-MARK"), QStringLiteral("95 %"), QStringLiteral("30 C"));
    marked.Model = QStringLiteral("&lt;img src=x onerror=&quot;document.title='pwned'&quot;&gt;&amp;\"q\"\\");
    gamma.Report.Disks = {marked};
    return {alpha, beta, gamma};
}

class TWebFixture {
public:
    TTempDataFolder Data;
    std::unique_ptr<TServerCore> Core;
    std::unique_ptr<TWebView> View;
    QStringList Problems;

    // Stores the hosts' reports and starts the core and its view; false when either failed.
    bool Start(const QList<TWebHost> &hosts, const QByteArray &settings = QByteArray(), bool makeView = true)
    {
        QByteArray pollList;
        for (const TWebHost &host : hosts) {
            pollList += "\"" + host.Name.toUtf8() + "\",61230,\r\n";
            const QString folder = Data.File(QStringLiteral("HostData/%1_61230/").arg(host.Name));
            QDir().mkpath(folder);
            const QString daily = folder + DailyReportFileName(QDate::currentDate());
            WriteBytes(daily, host.Raw.isEmpty() ? BuildReport(host.Report) : host.Raw);
            if (host.ReceivedAt.isValid())
                SetModified(daily, host.ReceivedAt);
            QDateTime time = QDateTime::currentDateTime().addSecs(-3600 * host.History.size());
            for (const auto &[health, temperature] : host.History) {
                TReportSpec past = host.Report;
                for (TDiskSpec &disk : past.Disks) {
                    disk.Health = health;
                    disk.Temperature = temperature;
                }
                const QString path = folder + time.toString(QStringLiteral("'data_'yyyy_MM_dd_HH'.xm2'"));
                WriteBytes(path, BuildReport(past));
                SetModified(path, time);
                time = time.addSecs(3600);
            }
        }
        WriteBytes(Data.File(QStringLiteral("hosts.cfg")), pollList);
        if (!settings.isEmpty())
            WriteBytes(Data.File(QStringLiteral("korvanel-server.ini")), settings);
        TServerCoreOptions options;
        options.PushListenAddress = QStringLiteral("127.0.0.1");
        options.ProgramFolder = Data.File(QStringLiteral("program/"));
        Core = std::make_unique<TServerCore>(options);
        Core->ShutdownWaitStep = [] {};
        if (!Core->Create().IsOk())
            return false;
        if (!makeView)
            return true;
        View = std::make_unique<TWebView>(
            *Core, [this](const QString &line) { Problems << line; }, QStringLiteral("127.0.0.1"), 0);
        return View->BoundPort() > 0;
    }

    static void SetModified(const QString &path, const QDateTime &time)
    {
        QFile file(path);
        file.open(QIODevice::ReadWrite);
        file.setFileTime(time, QFileDevice::FileModificationTime);
    }

    std::string Url(const std::string &target) const
    {
        return "http://127.0.0.1:" + std::to_string(View->BoundPort()) + target;
    }

    THttpReply Get(const std::string &target, bool withToken = true)
    {
        THttpClient client;
        THttpRequest request;
        request.Url = Url(target);
        if (withToken)
            request.Headers.push_back("Authorization: Bearer " + View->Token().toStdString());
        return client.Send(request);
    }

    QJsonObject GetJson(const std::string &target)
    {
        const THttpReply reply = Get(target);
        return QJsonDocument::fromJson(QByteArray::fromStdString(reply.Body)).object();
    }
};

} // namespace kvl::test
