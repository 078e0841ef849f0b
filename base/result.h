// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One way to say what failed. A function of the core or of a platform that can
// fail returns a Result: its value, or a Failure whose text names what failed
// and why ("cannot open /x/a.log: Permission denied"), written for the user.
// Exceptions stay where no Result can be returned (a constructor) and at a
// program's edge (main(), the window's handler guard, which shows an Error).
//
//   Result<std::string> readName(const std::string& path);
//   Result<> makeFolders(const std::string& folder);   // nothing to give back
//
//   if (auto name = readName(path)) use(*name);
//   else report(name.error());
//   if (const Result<> made = makeFolders(f); !made) return made.failure();
//   return Failure("cannot make " + f + ": " + reason);
//   return {};                                          // a Result<> that worked

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace carrowick {

// What failed and why, as one text. Explicit, so that a plain string never
// turns into a failure by accident.
struct Failure {
    explicit Failure(std::string what) : text(std::move(what)) {}
    std::string text;
};

template <typename T = void>
class [[nodiscard]] Result {
    static_assert(!std::is_same_v<std::decay_t<T>, Failure>, "a Result of a Failure says nothing");

public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    // Anything a T is made of, as a value: `return "none";` for a Result<std::string>.
    template <typename U, typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                      !std::is_same_v<std::decay_t<U>, T> &&
                                                      !std::is_same_v<std::decay_t<U>, Failure> &&
                                                      !std::is_same_v<std::decay_t<U>, Result>>>
    Result(U&& value) : m_state(std::in_place_index<0>, std::forward<U>(value)) {}
    Result(Failure failure) : m_state(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The value; only when ok().
    const T& value() const& {
        assert(ok());
        return std::get<0>(m_state);
    }
    T& value() & {
        assert(ok());
        return std::get<0>(m_state);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(m_state));
    }
    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }
    // The value, or `fallback` when it failed.
    T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }

    // What failed and why; empty when it worked.
    const std::string& error() const { return ok() ? empty() : std::get<1>(m_state).text; }
    // The failure, to pass on as it is; only when !ok().
    Failure failure() const {
        assert(!ok());
        return std::get<1>(m_state);
    }

private:
    static const std::string& empty() {
        static const std::string none;
        return none;
    }
    std::variant<T, Failure> m_state;
};

// A Result with nothing to give back: it worked, or it says why not.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : m_failed(true), m_text(std::move(failure.text)) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    // What failed and why; empty when it worked.
    const std::string& error() const { return m_text; }
    // The failure, to pass on as it is; only when !ok().
    Failure failure() const {
        assert(!ok());
        return Failure(m_text);
    }

private:
    bool m_failed = false;
    std::string m_text;
};

}  // namespace carrowick
