#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace ambrin {

// A small kit of filter graphs: filters with numbered input and output ports, connected
// output to input, that compute samples when a downstream filter pulls them. A pull of n
// samples runs every upstream filter once over the same n samples, in chunks of at most
// kMaxChunk, so a filter's output buffer never grows after construction.
//
// Settings that a user interface may change while the audio thread runs the graph are atomic
// scalars; a refused setting keeps the previous value and answers its refusal text (empty
// when taken). Nothing here throws or allocates after construction.
namespace atk {

inline constexpr int kMaxChunk = 256;

class BaseFilter
{
public:
    BaseFilter(int inputPorts, int outputPorts);
    virtual ~BaseFilter();
    BaseFilter(const BaseFilter&) = delete;
    BaseFilter& operator=(const BaseFilter&) = delete;

    int InputPorts() const noexcept { return static_cast<int>(inputs.size()); }
    int OutputPorts() const noexcept { return outputPorts; }

    // Rates in Hz; setting either runs the set-up hook.
    void SetInputSamplingRate(int rate);
    void SetOutputSamplingRate(int rate);
    int GetInputSamplingRate() const noexcept { return inputRate; }
    int GetOutputSamplingRate() const noexcept { return outputRate; }

    // Pulls n samples through this filter and everything upstream of it.
    void Process(int n) noexcept;

protected:
    struct Connection
    {
        BaseFilter* filter = nullptr;
        int port = 0;
    };

    // Runs once per rate change, after the rate is stored.
    virtual void SetupRates() {}
    // The samples every input must deliver for n output samples: n, except where the filter
    // changes the rate (an oversampler needs n / 2, a decimator 2n). A graph that runs a part
    // at twice its pulled rate is pulled in pieces of at most kMaxChunk / 2.
    virtual int InputCount(int n) const noexcept { return n; }
    // Computes n samples (n at most kMaxChunk) of every output port from the connected inputs.
    virtual void ProcessChunk(int n) noexcept = 0;

    std::vector<Connection> inputs;

private:
    void Pull(int n, std::uint64_t pass) noexcept;

    int outputPorts;
    int inputRate = 0;
    int outputRate = 0;
    std::uint64_t lastPass = 0;
};

// A filter whose samples are of type T, one buffer of kMaxChunk samples per output port.
template <class T>
class TypedBaseFilter : public BaseFilter
{
public:
    TypedBaseFilter(int inputPorts, int outputPorts_)
        : BaseFilter(inputPorts, outputPorts_),
          outputs(static_cast<std::size_t>(outputPorts_), std::vector<T>(static_cast<std::size_t>(kMaxChunk), T{}))
    {
    }

    // Connects input port to output fromPort of from. False, and nothing changes, when either
    // port does not exist.
    bool SetInputPort(int port, TypedBaseFilter<T>& from, int fromPort) noexcept
    {
        if (port < 0 || port >= InputPorts() || fromPort < 0 || fromPort >= from.OutputPorts())
            return false;
        inputs[static_cast<std::size_t>(port)] = {&from, fromPort};
        return true;
    }

    // The last chunk of output port (kMaxChunk samples).
    const T* OutputData(int port) const noexcept { return outputs[static_cast<std::size_t>(port)].data(); }

protected:
    // The connected samples of input port, or null when the port is not connected.
    const T* Input(int port) const noexcept
    {
        const Connection& c = inputs[static_cast<std::size_t>(port)];
        return c.filter != nullptr ? static_cast<const TypedBaseFilter<T>*>(c.filter)->OutputData(c.port) : nullptr;
    }
    T* Output(int port) noexcept { return outputs[static_cast<std::size_t>(port)].data(); }

private:
    std::vector<std::vector<T>> outputs;
};

// The head of a chain: no input, one output, read from a pointer set per run.
template <class T>
class InPointerFilter final : public TypedBaseFilter<T>
{
public:
    InPointerFilter() : TypedBaseFilter<T>(0, 1) {}

    // The samples of the next run; the read position goes back to the first.
    void SetPointer(const T* data, std::int64_t size) noexcept
    {
        samples = data;
        length = size;
        offset = 0;
    }

protected:
    void ProcessChunk(int n) noexcept override
    {
        T* out = this->Output(0);
        for (int i = 0; i < n; ++i, ++offset)
            out[i] = (samples != nullptr && offset < length) ? samples[offset] : T{};
    }

private:
    const T* samples = nullptr;
    std::int64_t length = 0;
    std::int64_t offset = 0;
};

// The end of a chain: one input, no output, written to a pointer set per run.
template <class T>
class OutPointerFilter final : public TypedBaseFilter<T>
{
public:
    OutPointerFilter() : TypedBaseFilter<T>(1, 0) {}

    void SetPointer(T* data, std::int64_t size) noexcept
    {
        samples = data;
        length = size;
        offset = 0;
    }

protected:
    void ProcessChunk(int n) noexcept override
    {
        const T* in = this->Input(0);
        for (int i = 0; i < n; ++i, ++offset)
            if (samples != nullptr && offset < length)
                samples[offset] = in != nullptr ? in[i] : T{};
    }

private:
    T* samples = nullptr;
    std::int64_t length = 0;
    std::int64_t offset = 0;
};

// Runs a chain between an input and an output pointer filter over n samples: from reaches the
// input filter, the output filter writes to to (both n samples long).
template <class T>
void RunChain(InPointerFilter<T>& input, OutPointerFilter<T>& output, const T* from, T* to, int n) noexcept
{
    if (n <= 0)
        return;
    input.SetPointer(from, n);
    output.SetPointer(to, n);
    output.Process(n);
}

// RunChain over n samples in pieces of at most piece samples (a chain with a part at twice
// its rate runs in pieces of kMaxChunk / 2).
template <class T>
void RunChainInPieces(InPointerFilter<T>& input, OutPointerFilter<T>& output, const T* from, T* to, int n,
                      int piece) noexcept
{
    if (piece <= 0)
        return;
    for (int done = 0; done < n; done += piece)
    {
        const int length = n - done < piece ? n - done : piece;
        RunChain(input, output, from + done, to + done, length);
    }
}

} // namespace atk

} // namespace ambrin
