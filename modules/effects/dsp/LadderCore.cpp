/*
 * Designs and runs a saturating four-state filter inside an oversampler. Design turns the
 * continuous matrix A into discrete coefficients, which Tick applies to x once per oversampled
 * sample; until a first Design succeeds they are zero and the output is silent. Prepare has to
 * come before Tick, as the oversamplers' sections hold NaN coefficients until then.
 * ClearIfNotFinite brings the recursion back after a bad sample, which Tick itself does not check
 * for.
 */
#include "modules/effects/dsp/LadderCore.h"

#include <cmath>

namespace ambrin {

namespace {

using Matrix = LadderCore::Matrix;

constexpr int At(int row, int column) { return 4 * row + column; }

// The zeros at (0,0), (2,2) and (0,3) are places that Design fills; the other entries stay fixed.
constexpr Matrix kContinuous{0, 1, 0, 0, -1, 0, 0, 0, 0, -1, 0, 1, 0, 0, -1, 0};

Matrix Multiply(const Matrix& a, const Matrix& b) noexcept
{
    Matrix p{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a[At(r, k)] * b[At(k, c)];
            p[At(r, c)] = sum;
        }
    return p;
}

} // namespace

bool InvertMatrix4(const Matrix& m, Matrix& out) noexcept
{
    // Cofactors from the 2x2 minors of the upper (s) and lower (c) two rows.
    const float s0 = m[0] * m[5] - m[4] * m[1];
    const float s1 = m[0] * m[6] - m[4] * m[2];
    const float s2 = m[0] * m[7] - m[4] * m[3];
    const float s3 = m[1] * m[6] - m[5] * m[2];
    const float s4 = m[1] * m[7] - m[5] * m[3];
    const float s5 = m[2] * m[7] - m[6] * m[3];
    const float c5 = m[10] * m[15] - m[14] * m[11];
    const float c4 = m[9] * m[15] - m[13] * m[11];
    const float c3 = m[9] * m[14] - m[13] * m[10];
    const float c2 = m[8] * m[15] - m[12] * m[11];
    const float c1 = m[8] * m[14] - m[12] * m[10];
    const float c0 = m[8] * m[13] - m[12] * m[9];
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    if (det == 0.0f || !std::isfinite(det))
        return false;
    const float d = 1.0f / det;
    // The right-hand side is complete before out is assigned, so out may be the same matrix as m.
    out = {(m[5] * c5 - m[6] * c4 + m[7] * c3) * d,     (-m[1] * c5 + m[2] * c4 - m[3] * c3) * d,
           (m[13] * s5 - m[14] * s4 + m[15] * s3) * d,  (-m[9] * s5 + m[10] * s4 - m[11] * s3) * d,
           (-m[4] * c5 + m[6] * c2 - m[7] * c1) * d,    (m[0] * c5 - m[2] * c2 + m[3] * c1) * d,
           (-m[12] * s5 + m[14] * s2 - m[15] * s1) * d, (m[8] * s5 - m[10] * s2 + m[11] * s1) * d,
           (m[4] * c4 - m[5] * c2 + m[7] * c0) * d,     (-m[0] * c4 + m[1] * c2 - m[3] * c0) * d,
           (m[12] * s4 - m[13] * s2 + m[15] * s0) * d,  (-m[8] * s4 + m[9] * s2 - m[11] * s0) * d,
           (-m[4] * c3 + m[5] * c1 - m[6] * c0) * d,    (m[0] * c3 - m[1] * c1 + m[2] * c0) * d,
           (-m[12] * s3 + m[13] * s1 - m[14] * s0) * d, (m[8] * s3 - m[9] * s1 + m[10] * s0) * d};
    return true;
}

LadderCore::LadderCore() : A(kContinuous) {}

void LadderCore::Prepare(float sampleRate) noexcept
{
    // Every oversampler is readied, not just the one in use, so oversamplingIndex can change
    // without another Prepare.
    for (BaseOversampling* os : oversamplers)
        os->Prepare(sampleRate);
    x.fill(0.0f);
}

void LadderCore::Design(float prewarped, float h, float k) noexcept
{
    g = prewarped;
    // With h = 1 and k = 4 the two diagonal entries become -2 and the feedback entry 4.
    A[At(0, 0)] = A[At(2, 2)] = -2.0f * h;
    A[At(0, 3)] = k * h * h;

    Matrix m{};
    for (int i = 0; i < 16; ++i)
        m[i] = -g * A[i];
    for (int i = 0; i < 4; ++i)
        m[At(i, i)] += 1.0f;
    Matrix H;
    if (!InvertMatrix4(m, H))
        return; // keeps the previous system
    // I + 2g H A equals H (I + gA), the trapezoidal step, because I + gA = (I - gA) + 2gA and H
    // turns the first part into I.
    const Matrix HA = Multiply(H, A);
    for (int i = 0; i < 16; ++i)
        phi[i] = 2.0f * g * HA[i];
    for (int i = 0; i < 4; ++i)
        phi[At(i, i)] += 1.0f;
    for (int r = 0; r < 4; ++r)
    {
        float hb = 0.0f, ch = 0.0f;
        for (int i = 0; i < 4; ++i)
        {
            hb += H[At(r, i)] * B[i];
            ch += C[i] * H[At(i, r)];
        }
        gamma[r] = 2.0f * g * hb;
        cd[r] = ch;
    }
    dd = C[0] * B[0] + C[1] * B[1] + C[2] * B[2] + C[3] * B[3];
}

// gain has to be nonzero, because Tick multiplies by its inverse.
void LadderCore::SetDrive(float gain, float gainOut) noexcept
{
    driveGain = gain;
    inverseDriveGain = 1.0f / gain;
    outputGain = gainOut;
}

float LadderCore::Tick(float w) noexcept
{
    BaseOversampling& os = Oversampler();
    os.Upsample(w);
    float* buffer = os.Buffer();
    const int factor = os.Factor();
    for (int j = 0; j < factor; ++j)
    {
        // z is copied out first because y replaces it in the buffer, where Downsample picks it up.
        // y is read from the states before they advance.
        const float z = buffer[j];
        const float y = (cd[0] * x[0] + cd[1] * x[1] + cd[2] * x[2] + cd[3] * x[3] + dd * z) * outputGain;
        Vector q;
        for (int r = 0; r < 4; ++r)
            q[r] = phi[At(r, 0)] * x[0] + phi[At(r, 1)] * x[1] + phi[At(r, 2)] * x[2] + phi[At(r, 3)] * x[3] +
                   gamma[r] * z;
        // tanh(G q) / G has slope 1 near zero and bounds the state to 1/G, so G = 2 limits it to
        // -0.5..0.5. The whole of q is computed first, since each row needs the old x.
        x = {std::tanh(driveGain * q[0]) * inverseDriveGain, q[1], std::tanh(driveGain * q[2]) * inverseDriveGain,
             std::tanh(driveGain * q[3]) * inverseDriveGain};
        buffer[j] = y;
    }
    return os.Downsample();
}

bool LadderCore::ClearIfNotFinite() noexcept
{
    bool cleared = false;
    // The call stands before the || so that an earlier true never skips a later oversampler.
    for (BaseOversampling* os : oversamplers)
        cleared = os->ClearIfNotFinite() || cleared;
    for (const float v : x)
        if (!std::isfinite(v))
        {
            x.fill(0.0f);
            return true;
        }
    return cleared;
}

} // namespace ambrin
