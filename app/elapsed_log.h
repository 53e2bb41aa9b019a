#pragma once

#include <QDebug>
#include <QElapsedTimer>

#include <type_traits>

// Runs one device call and logs how long the hand took: "time elapsed for <operation> : <ms> ms".
// Returns what the call returns.
template <typename Call>
auto timedCall(const char* operation, Call&& call) -> decltype(call())
{
    QElapsedTimer timer;
    timer.start();
    if constexpr (std::is_void_v<decltype(call())>) {
        call();
        qDebug() << "time elapsed for" << operation << ":" << timer.elapsed() << "ms";
    } else {
        const auto result = call();
        qDebug() << "time elapsed for" << operation << ":" << timer.elapsed() << "ms";
        return result;
    }
}
