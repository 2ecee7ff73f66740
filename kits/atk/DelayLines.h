#pragma once

#include "kits/atk/BaseFilter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <vector>

namespace ambrin {

namespace atk {

inline constexpr std::string_view kDelayNotPositive = "Delay must be strictly positive";
inline constexpr std::string_view kDelayTooLong = "Delay must be less than delay line size";
inline constexpr std::string_view kFeedbackDiverges = "Feedback must be between -1 and 1 to avoid divergence";

// A comb of fixed delay D with feedback and feed-forward (the universal comb): the line keeps
// xh[n] = x[n] + feedback xh[n - D] (output 1) and the filter answers
// y[n] = blend xh[n] + feedforward xh[n - D] (output 0). The line holds maxDelay samples; D
// stays within 1 .. maxDelay - 1. Starts with delay 1, blend 0, feedback 0, feed-forward 1.
template <class T>
class UniversalFixedDelayLineFilter final : public TypedBaseFilter<T>
{
public:
    explicit UniversalFixedDelayLineFilter(int maxDelay)
        : TypedBaseFilter<T>(1, 2), line(static_cast<std::size_t>(std::max(maxDelay, 2)), T{})
    {
    }

    std::string_view SetDelay(int d) noexcept
    {
        if (d <= 0)
            return kDelayNotPositive;
        if (d >= LineSize())
            return kDelayTooLong;
        delay.store(d, std::memory_order_relaxed);
        return {};
    }
    int GetDelay() const noexcept { return delay.load(std::memory_order_relaxed); }

    std::string_view SetFeedback(T f) noexcept
    {
        if (!(std::abs(f) < T(1)))
            return kFeedbackDiverges;
        feedback.store(f, std::memory_order_relaxed);
        return {};
    }
    T GetFeedback() const noexcept { return feedback.load(std::memory_order_relaxed); }

    void SetFeedforward(T f) noexcept { feedforward.store(f, std::memory_order_relaxed); }
    T GetFeedforward() const noexcept { return feedforward.load(std::memory_order_relaxed); }
    void SetBlend(T b) noexcept { blend.store(b, std::memory_order_relaxed); }
    T GetBlend() const noexcept { return blend.load(std::memory_order_relaxed); }

    int LineSize() const noexcept { return static_cast<int>(line.size()); }

    // Silence in the line and the write position back at its start.
    void Clear() noexcept
    {
        std::fill(line.begin(), line.end(), T{});
        writePos = 0;
    }

protected:
    void ProcessChunk(int n) noexcept override
    {
        const T* x = this->Input(0);
        T* y = this->Output(0);
        T* xh = this->Output(1);
        const int size = LineSize();
        const int d = delay.load(std::memory_order_relaxed);
        const T fb = feedback.load(std::memory_order_relaxed);
        const T ff = feedforward.load(std::memory_order_relaxed);
        const T b = blend.load(std::memory_order_relaxed);
        for (int i = 0; i < n; ++i)
        {
            int readPos = writePos - d;
            if (readPos < 0)
                readPos += size;
            const T delayed = line[static_cast<std::size_t>(readPos)];
            const T h = (x != nullptr ? x[i] : T{}) + fb * delayed;
            line[static_cast<std::size_t>(writePos)] = h;
            xh[i] = h;
            y[i] = b * h + ff * delayed;
            if (++writePos == size)
                writePos = 0;
        }
    }

private:
    std::vector<T> line;
    int writePos = 0;
    std::atomic<int> delay{1};
    std::atomic<T> feedback{T(0)};
    std::atomic<T> feedforward{T(1)};
    std::atomic<T> blend{T(0)};
};

// A delay line whose delay in samples arrives per sample on input 1 (input 0 the signal),
// read through first-order allpass interpolation: with k the integer part of the delay d and
// f = d - k, delayed[n] = x[n - k - 1] + (1 - f)(x[n - k] - delayed[n - 1]). Around a central
// delay C the line adds feedback and blend: xh[n] = x[n] - feedback xh[n - C], and
// y[n] = blend xh[n] + feedforward delayed[n], the delayed signal read from xh.
//
// The line holds maxSize samples; a delay outside 0 .. maxSize - 2 is read at the nearest end,
// so every read lies inside the line. Starts with central delay 0, blend 0, feedback 0 and
// feed-forward 1.
template <class T>
class UniversalVariableDelayLineFilter final : public TypedBaseFilter<T>
{
public:
    explicit UniversalVariableDelayLineFilter(int maxSize)
        : TypedBaseFilter<T>(2, 1), line(static_cast<std::size_t>(std::max(maxSize, 2)), T{})
    {
    }

    std::string_view SetCentralDelay(int d) noexcept
    {
        if (d < 0)
            return kDelayNotPositive;
        if (d >= LineSize())
            return kDelayTooLong;
        centralDelay.store(d, std::memory_order_relaxed);
        return {};
    }
    std::string_view SetFeedback(T f) noexcept
    {
        if (!(std::abs(f) < T(1)))
            return kFeedbackDiverges;
        feedback.store(f, std::memory_order_relaxed);
        return {};
    }
    void SetFeedforward(T f) noexcept { feedforward.store(f, std::memory_order_relaxed); }
    void SetBlend(T b) noexcept { blend.store(b, std::memory_order_relaxed); }

    int LineSize() const noexcept { return static_cast<int>(line.size()); }

    // Silence in the line and in the interpolation memory, write position back at the start.
    void Clear() noexcept
    {
        std::fill(line.begin(), line.end(), T{});
        writePos = 0;
        lastDelayed = T{};
    }

protected:
    void ProcessChunk(int n) noexcept override
    {
        const T* x = this->Input(0);
        const T* delays = this->Input(1);
        T* y = this->Output(0);
        const int size = LineSize();
        const int c = centralDelay.load(std::memory_order_relaxed);
        const T fb = feedback.load(std::memory_order_relaxed);
        const T ff = feedforward.load(std::memory_order_relaxed);
        const T b = blend.load(std::memory_order_relaxed);
        const T longest = static_cast<T>(size - 2);
        for (int i = 0; i < n; ++i)
        {
            T d = delays != nullptr ? delays[i] : T{};
            d = d > T(0) ? (d < longest ? d : longest) : T(0); // a NaN reads as 0
            const int k = static_cast<int>(d);
            const T f = d - static_cast<T>(k);
            const T h = (x != nullptr ? x[i] : T{}) - fb * At(c);
            line[static_cast<std::size_t>(writePos)] = h;
            // At(j) is xh[n - j] now that xh[n] is written.
            const T delayed = At(k + 1) + (T(1) - f) * (At(k) - lastDelayed);
            lastDelayed = delayed;
            y[i] = b * h + ff * delayed;
            if (++writePos == size)
                writePos = 0;
        }
    }

private:
    // The sample written j samples before the current write position.
    T At(int j) const noexcept
    {
        int p = writePos - j;
        if (p < 0)
            p += LineSize();
        return line[static_cast<std::size_t>(p)];
    }

    std::vector<T> line;
    int writePos = 0;
    T lastDelayed{};
    std::atomic<int> centralDelay{0};
    std::atomic<T> feedback{T(0)};
    std::atomic<T> feedforward{T(1)};
    std::atomic<T> blend{T(0)};
};

} // namespace atk

} // namespace ambrin
