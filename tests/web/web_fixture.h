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
};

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
            WriteBytes(folder + DailyReportFileName(QDate::currentDate()), BuildReport(host.Report));
            QDateTime time = QDateTime::currentDateTime().addSecs(-3600 * host.History.size());
            for (const auto &[health, temperature] : host.History) {
                TReportSpec past = host.Report;
                for (TDiskSpec &disk : past.Disks) {
                    disk.Health = health;
                    disk.Temperature = temperature;
                }
                const QString path = folder + time.toString(QStringLiteral("'data_'yyyy_MM_dd_HH'.xm2'"));
                WriteBytes(path, BuildReport(past));
                QFile file(path);
                file.open(QIODevice::ReadWrite);
                file.setFileTime(time, QFileDevice::FileModificationTime);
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
