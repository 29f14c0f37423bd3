// One way to say "a value, or why there is none" across the libraries, and
// the early return that passes a failure up.
//
// An error type is an enumeration whose zero value means success (the
// imaging Status, the PDF converter's PdfError) or a class that always
// describes a failure (the module registry's RegistryError). Such an enum on
// its own is the result of a step that yields nothing; Result<T, E> carries
// a value. Constructing a Result from the success value of an enum is a
// programming error that would otherwise read as success with no value, so
// it ends the process in every build.
#pragma once

#include <cstdlib>
#include <type_traits>
#include <utility>
#include <variant>

namespace kestrin {

template <typename E>
constexpr bool IsSuccess(const E& error)
{
    if constexpr (std::is_enum_v<E>)
        return error == E{};
    else
        return false;
}

template <typename T, typename E>
class [[nodiscard]] Result {
    static_assert(!std::is_same_v<T, E>, "a value and its error must be told apart by type");

public:

    Result(T value) : m_storage(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : m_storage(std::in_place_index<1>, std::move(error))
    {
        if (IsSuccess(std::get<1>(m_storage)))
            std::abort();
    }

    bool ok() const { return m_storage.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The failure; for an enum error, its success value when there is none.
    E error() const& { return ok() ? E{} : std::get<1>(m_storage); }
    E error() && { return ok() ? E{} : std::get<1>(std::move(m_storage)); }

    T& value() & { return std::get<0>(m_storage); }
    const T& value() const& { return std::get<0>(m_storage); }
    T&& value() && { return std::get<0>(std::move(m_storage)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    std::variant<T, E> m_storage;
};

// The result of a step that yields nothing but can fail with a class error.
template <typename E>
class [[nodiscard]] Result<void, E> {
public:

    Result() = default;
    Result(E error) : m_error(std::move(error)), m_failed(true)
    {
        if (IsSuccess(m_error))
            std::abort();
    }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    E error() const& { return m_error; }
    E error() && { return std::move(m_error); }

private:
    E m_error{};
    bool m_failed = false;
};

namespace result_detail {

template <typename T, typename E>
bool Succeeded(const Result<T, E>& result) { return result.ok(); }

template <typename E, typename = std::enable_if_t<std::is_enum_v<E>>>
bool Succeeded(E error) { return IsSuccess(error); }

template <typename T, typename E>
E ErrorOf(Result<T, E>&& result) { return std::move(result).error(); }

template <typename E, typename = std::enable_if_t<std::is_enum_v<E>>>
E ErrorOf(E error) { return error; }

}  // namespace result_detail
}  // namespace kestrin

#define KESTRIN_RESULT_CONCAT_(a, b) a##b
#define KESTRIN_RESULT_CONCAT(a, b) KESTRIN_RESULT_CONCAT_(a, b)

// Returns the failure of EXPR (a Result or an error enum) from the enclosing
// function, whose own result type must accept that error.
#define KESTRIN_TRY(expr)                                                     \
    do {                                                                      \
        auto&& kestrin_try_result_ = (expr);                                  \
        if (!::kestrin::result_detail::Succeeded(kestrin_try_result_))        \
            return ::kestrin::result_detail::ErrorOf(                         \
                std::move(kestrin_try_result_));                              \
    } while (false)

// LHS = the value of EXPR (a Result), or returns its failure, as KESTRIN_TRY.
// LHS may declare a variable: KESTRIN_TRY_ASSIGN(auto page, ReadPage(...));
#define KESTRIN_TRY_ASSIGN(lhs, expr)                                         \
    KESTRIN_TRY_ASSIGN_(KESTRIN_RESULT_CONCAT(kestrin_try_value_, __LINE__), lhs, expr)
// LHS stays bare so that it can be a declaration.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define KESTRIN_TRY_ASSIGN_(temporary, lhs, expr)                             \
    auto temporary = (expr);                                                  \
    if (!temporary.ok())                                                      \
        return std::move(temporary).error();                                  \
    lhs = std::move(temporary).value()
// NOLINTEND(bugprone-macro-parentheses)
