#include "agent/disk_identity.h"

#include "agent/json_view.h"

#include <algorithm>

namespace kvl::agent {
namespace {

quint64 Unmasked(quint64 wwn) { return wwn == ~quint64(0) ? 0 : wwn; }

// The object after `"key":` at its first place in the text; empty when absent. Only this
// small piece is parsed: the whole output was parsed once already.
QByteArray ObjectText(const QByteArray &json, QByteArrayView key)
{
    const qsizetype at = json.indexOf(key);
    if (at < 0)
        return {};
    const qsizetype colon = json.indexOf(':', at + key.size());
    const qsizetype stop = colon < 0 ? -1 : json.indexOf('}', colon + 1);
    if (stop < 0 || stop - colon > 256)
        return {};
    return json.mid(colon + 1, stop - colon).trimmed();
}

bool SerialsAgree(const TDiskIdentity &a, const TDiskIdentity &b) { return !a.Serial.isEmpty() && a.Serial == b.Serial; }

// A remembered disk agrees with what a device shows when nothing both know differs.
bool Agrees(const TDiskMemory &m, const TDiskIdentity &id)
{
    // The kernel's model of an ATA disk is cut to 16 characters: it decides nothing.
    const bool modelKnown = !m.KernelNamed && !m.Model.isEmpty() && !id.Model.isEmpty();
    return (!modelKnown || m.Model == id.Model) && (!m.CapacityBytes || !id.CapacityBytes || m.CapacityBytes == id.CapacityBytes)
           && (!m.Wwn || !id.Wwn || m.Wwn == id.Wwn);
}

} // namespace

quint64 WwnFromText(QStringView text)
{
    text = text.trimmed();
    if (text.startsWith(QLatin1String("naa."), Qt::CaseInsensitive))
        text = text.mid(4);
    else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text = text.mid(2);
    else
        return 0;
    if (text.isEmpty() || text.size() > 16)
        return 0;
    bool ok = false;
    const quint64 value = text.toULongLong(&ok, 16);
    return ok ? Unmasked(value) : 0;
}

quint64 WwnOfSmartctlOutput(const QByteArray &json)
{
    const QByteArray object = ObjectText(json, "\"wwn\"");
    if (!object.isEmpty()) {
        TJsonDocument doc;
        if (!doc.Parse(object))
            return 0;
        const auto part = [&](const char *name) { return quint64(doc.Root().Value(QLatin1StringView(name)).ToNumber()); };
        return Unmasked(part("naa") << 60 | (part("oui") & 0xFFFFFF) << 36 | (part("id") & 0xFFFFFFFFFull));
    }
    const qsizetype key = json.indexOf("\"logical_unit_id\"");
    const qsizetype colon = key < 0 ? -1 : json.indexOf(':', key);
    const qsizetype start = colon < 0 ? -1 : json.indexOf('"', colon);
    const qsizetype stop = start < 0 ? -1 : json.indexOf('"', start + 1);
    if (stop < 0 || stop - start > 40)
        return 0;
    return WwnFromText(QString::fromLatin1(json.mid(start + 1, stop - start - 1)));
}

QString ControllerSlot(const QString &type)
{
    const qsizetype comma = type.lastIndexOf(QLatin1Char(','));
    return comma < 0 ? QString() : type.section(QLatin1Char('+'), -1);
}

bool SameDisk(const TScannedDevice &a, const TDiskIdentity &ia, const TScannedDevice &b, const TDiskIdentity &ib)
{
    if (!SerialsAgree(ia, ib) || ia.Model != ib.Model || ia.CapacityBytes != ib.CapacityBytes)
        return false;
    if (ia.Wwn && ib.Wwn)
        return ia.Wwn == ib.Wwn;
    const QString slotA = ControllerSlot(a.Type);
    const QString slotB = ControllerSlot(b.Type);
    if (a.Name == b.Name)
        return slotA == slotB;
    // Two of the kernel's block devices are two paths to one disk only as the world wide
    // name shows; a bridge's fixed serial is no such proof.
    return !slotA.isEmpty() || !slotB.isEmpty();
}

TDiskMemory *RememberedDisk(TAgentState &state, const TDiskIdentity &id, const QString &deviceKey, const QSet<QString> &taken)
{
    if (id.Serial.isEmpty())
        return nullptr;
    TDiskMemory *best = nullptr;
    for (TDiskMemory &m : state.Disks()) {
        if (m.Serial != id.Serial || taken.contains(m.Key) || !Agrees(m, id))
            continue;
        if (m.LastDevice == deviceKey)
            return &m;
        // Of two alike disks elsewhere, the one seen last.
        if (!best || best->LastSeenUtc < m.LastSeenUtc)
            best = &m;
    }
    return best;
}

QString NewDiskKey(const TAgentState &state, const QString &serial, const QString &deviceKey)
{
    const auto used = [&state](const QString &key) {
        return std::any_of(state.Disks().begin(), state.Disks().end(), [&key](const TDiskMemory &m) { return m.Key == key; });
    };
    if (!used(serial))
        return serial;
    QString key = serial + QLatin1Char('|') + deviceKey;
    for (int n = 2; used(key); ++n)
        key = serial + QLatin1Char('|') + deviceKey + QLatin1Char('#') + QString::number(n);
    return key;
}

QString DriveEventText(int number, const QString &model, const QString &serial, const QString &device)
{
    return QStringLiteral("#%1 %2, S/N: %3 (%4)").arg(number).arg(model, serial, device);
}

} // namespace kvl::agent
