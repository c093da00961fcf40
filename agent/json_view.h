#pragma once
// smartctl's JSON read in place: one pass over the bytes makes a flat list of the values,
// strings stay where they are in the text and become QStrings only when asked for. The
// agent reads every disk's output at every collection and wants a few dozen of its
// values; a general document model would copy, convert and sort all of it first.
#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>
#include <QVarLengthArray>

#include <optional>
#include <vector>

namespace kvl::agent {

class TJsonDocument;

// One value of a parsed document, or none (a key that is not there, the wrong kind). Every
// accessor works on "none" and gives the empty answer, as lookups chain freely.
class TJsonValue {
public:
    TJsonValue() = default;

    bool IsNone() const { return !m_doc; }
    bool IsObject() const;
    bool IsArray() const;
    bool IsString() const;
    bool IsNumber() const;
    bool IsBool() const;

    // The member of an object (the last one of that name, as JSON readers commonly do).
    TJsonValue Value(QLatin1StringView key) const;
    bool Contains(QLatin1StringView key) const { return !Value(key).IsNone(); }
    // True for anything but an object or array with members.
    bool IsEmpty() const;
    // This value when it is an object / array, else none.
    TJsonValue Object() const { return IsObject() ? *this : TJsonValue(); }
    TJsonValue Array() const { return IsArray() ? *this : TJsonValue(); }

    QString ToString() const;   // empty unless a string
    // A string's bytes between its quotes as they stand in the text, escapes not undone;
    // empty unless a string. Compares without making a QString.
    QByteArrayView RawText() const;
    double ToNumber() const;    // 0 unless a number
    // A number written as digits only, read exactly: raw counters of 56 and 64 bits lose
    // their low digits as a double. None for a sign, a fraction, an exponent or above 2^64.
    std::optional<quint64> ToUnsigned() const;
    bool ToBool(bool otherwise = false) const;

    // The members of an array or object in order; nothing for any other value.
    class TIterator {
    public:
        TIterator(const TJsonDocument *doc, int index) : m_doc(doc), m_index(index) {}
        TJsonValue operator*() const { return TJsonValue(m_doc, m_index); }
        TIterator &operator++();
        bool operator!=(const TIterator &other) const { return m_index != other.m_index; }

    private:
        const TJsonDocument *m_doc;
        int m_index;
    };
    TIterator begin() const;
    TIterator end() const { return TIterator(m_doc, -1); }

private:
    friend class TJsonDocument;
    friend class TJsonMembers;
    TJsonValue(const TJsonDocument *doc, int index) : m_doc(index >= 0 ? doc : nullptr), m_index(index) {}

    const TJsonDocument *m_doc = nullptr;
    int m_index = -1;
};

class TJsonDocument {
public:
    // The whole text as one JSON value (RFC 8259), nested at most kMaxDepth deep, of at
    // most kMaxValues values. False
    // with what is wrong and the byte offset where it was found.
    bool Parse(const QByteArray &text, QString *error = nullptr, qsizetype *offset = nullptr);
    TJsonValue Root() const { return TJsonValue(this, m_nodes.empty() ? -1 : 0); }

    static constexpr int kMaxDepth = 256;
    // A real disk's output holds some thousands of values; the cap bounds the memory a
    // runaway output can take (about 40 bytes a value).
    static constexpr int kMaxValues = 1 << 20;

private:
    friend class TJsonValue;
    friend class TJsonParser;
    friend class TJsonMembers;
    enum class TKind : quint8 { Null, Bool, Number, String, Array, Object };
    struct TNode {
        TKind Kind = TKind::Null;
        bool Flag = false;        // a bool's value; a string's escapes
        bool KeyEscaped = false;
        int Next = -1;            // the next member of the same container
        int First = -1;           // a container's first member
        int Begin = 0, Length = 0;       // a string's text between its quotes; a number's text
        int KeyBegin = 0, KeyLength = 0; // an object member's name
        double Number = 0;
    };
    static QString Unescape(const char *text, int length);

    QByteArray m_text;
    std::vector<TNode> m_nodes;
};

// The kind tests are asked of nearly every value a report reads: inline, on the node.
inline bool TJsonValue::IsObject() const { return m_doc && m_doc->m_nodes[size_t(m_index)].Kind == TJsonDocument::TKind::Object; }
inline bool TJsonValue::IsArray() const { return m_doc && m_doc->m_nodes[size_t(m_index)].Kind == TJsonDocument::TKind::Array; }
inline bool TJsonValue::IsString() const { return m_doc && m_doc->m_nodes[size_t(m_index)].Kind == TJsonDocument::TKind::String; }
inline bool TJsonValue::IsNumber() const { return m_doc && m_doc->m_nodes[size_t(m_index)].Kind == TJsonDocument::TKind::Number; }
inline bool TJsonValue::IsBool() const { return m_doc && m_doc->m_nodes[size_t(m_index)].Kind == TJsonDocument::TKind::Bool; }
inline double TJsonValue::ToNumber() const { return IsNumber() ? m_doc->m_nodes[size_t(m_index)].Number : 0; }

// The members of one object laid side by side, for an object asked for many of its
// members: each lookup then reads one small array rather than following the members
// through the document, whose nodes lie apart by the size of their contents.
class TJsonMembers {
public:
    explicit TJsonMembers(const TJsonValue &object);
    // As TJsonValue::Value: the last member of that name, or none.
    TJsonValue Value(QLatin1StringView key) const;
    bool Contains(QLatin1StringView key) const { return !Value(key).IsNone(); }

private:
    struct TEntry {
        const char *Key;
        int Length;
        int Index;
    };
    TJsonValue m_object;
    bool m_escapedKeys = false;   // then lookups go the plain way, which undoes escapes
    QVarLengthArray<TEntry, 64> m_entries;
};

// The text without the blanks between tokens; strings are left byte for byte. smartctl
// writes its output indented, nearly half of it blanks: the copy kept of a disk's last
// reading takes half the memory and state file this way and reads the same. Text that is
// not JSON comes back with the same bytes, less blanks outside anything quoted.
QByteArray CompactJson(const QByteArray &text);

} // namespace kvl::agent
