#pragma once
// The progress of one search as a fraction of the whole: each step of the
// search covers its own share of the bar and reports its own fraction done.
#include <functional>

namespace qakb {

class SearchProgress
{
public:
    void setCallback(std::function<void(double)> callback) { m_callback = std::move(callback); }
    // The step now running covers [base, base + share) of the whole.
    void setStep(double base, double share)
    {
        m_base = base;
        m_share = share;
    }
    // May be called from several workers at once.
    void report(double done) const
    {
        if (m_callback)
            m_callback(m_base + m_share * done);
    }

private:
    std::function<void(double)> m_callback;
    double m_base = 0;
    double m_share = 1;
};

} // namespace qakb
