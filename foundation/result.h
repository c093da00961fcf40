#pragma once
// Result of an operation that can fail: a value or an error text. Used across module
// boundaries instead of exceptions.
#include <QString>
#include <optional>
#include <utility>

namespace kvl {

template <typename T>
class Result {
public:
    static Result Ok(T value) { Result r; r.m_value = std::move(value); return r; }
    static Result Fail(QString error) { Result r; r.m_error = std::move(error); return r; }

    bool IsOk() const { return m_value.has_value(); }
    explicit operator bool() const { return IsOk(); }
    const T &Value() const { return *m_value; }
    T &Value() { return *m_value; }
    T ValueOr(T fallback) const { return m_value ? *m_value : std::move(fallback); }
    const QString &Error() const { return m_error; }

private:
    std::optional<T> m_value;
    QString m_error;
};

// Result without a value.
class Status {
public:
    static Status Ok() { return Status(); }
    static Status Fail(QString error) { Status s; s.m_failed = true; s.m_error = std::move(error); return s; }
    bool IsOk() const { return !m_failed; }
    explicit operator bool() const { return IsOk(); }
    const QString &Error() const { return m_error; }

private:
    bool m_failed = false;
    QString m_error;
};

} // namespace kvl
