/*
 * Derives default answers from the pure operations that a concrete processor supplies, so its
 * GetNumParameters, GetParameter and GetParameterName also shape the names, texts, checksum,
 * layout and page figures built on them. Nothing is cached: a changed parameter count shows in the
 * next call. The column, width and page calculations share CeilDiv, and their callers deal with a
 * count of zero or less before using it.
 */
#include "engine/processors/Processor2.h"

#include "engine/processors/PluginDisplayName.h"

#include <algorithm>

namespace ambrin {

namespace {

constexpr int kNewGroup = -2;
constexpr int kBreak = -1;
constexpr float kWidthWithoutParameters = 2.0f;

// Integer quotient rounded up. A divisor below 1 has no meaning for the panel and counts as
// 1, so a bad column or page size can never divide by zero.
int CeilDiv(int n, int d) noexcept
{
    if (d < 1)
        d = 1;
    // Testing the remainder avoids the overflow that adding d - 1 to a large n could cause; 7 by 3
    // gives 2 + 1.
    return n / d + (n % d != 0 ? 1 : 0);
}

} // namespace

void Processor2::GetProgramNames(juce::StringArray& names)
{
    const int n = GetNumPrograms();
    for (int i = 0; i < n; ++i)
        names.add(GetProgramName(i));
}

void Processor2::GetParameterLayout(int columns, std::vector<int>& layout)
{
    const int n = GetNumParameters();
    if (n > 0)
    {
        const int perColumn = CeilDiv(n, columns);
        layout.push_back(0);
        // Five parameters in two columns give perColumn 3 and the list 0, -1, 1, -1, 2, -2, 3, -1,
        // 4.
        for (int i = 1; i < n; ++i)
        {
            layout.push_back(i % perColumn == 0 ? kNewGroup : kBreak);
            layout.push_back(i);
        }
    }
    // With fewer parameters than columns, the missing ones become empty cells: two parameters in
    // four columns add two.
    for (int i = std::max(n, 0); i < columns; ++i)
        layout.push_back(kBreak);
}

void Processor2::GetParameterNames(juce::StringArray& names)
{
    const int n = GetNumParameters();
    for (int i = 0; i < n; ++i)
    {
        const juce::String name = GetParameterName(i);
        names.add(name.isEmpty() ? juce::String("Unnamed") : name);
    }
}

double Processor2::GetParameterChecksum()
{
    double sum = 1.0;
    const int n = GetNumParameters();
    for (int i = 0; i < n; ++i)
        sum += GetParameter(i);
    return sum;
}

void Processor2::GetParameterRange(int index, double& min, double& max, double& step, bool& discrete)
{
    min = 0.0;
    max = 1.0;
    step = 0.01;
    discrete = false;
}

juce::String Processor2::GetParameterText(int index) { return juce::String(GetParameter(index), 6); }

juce::String Processor2::GetDisplayName()
{
    juce::PluginDescription description;
    FillDescription(description);
    return PluginDisplayName(description);
}

PanelStyle Processor2::GetPanelStyle(int hostIndex, int perColumn)
{
    PanelStyle style;
    const int n = GetNumParameters();
    style.width = n <= 0 ? kWidthWithoutParameters : static_cast<float>(CeilDiv(n, perColumn));
    return style;
}

int Processor2::GetNumPages(int perPage)
{
    const int n = GetNumParameters();
    return n <= 0 ? perPage : CeilDiv(n, perPage);
}

} // namespace ambrin
