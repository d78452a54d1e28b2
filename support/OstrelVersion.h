#pragma once

#include <memory>
#include <string>

namespace CorvaneKernel::Osal {

// Version texts of the kernel layer; nothing fills them.
class VersionImpl
{
public:
    std::string First() const { return m_texts[0]; }
    std::string Second() const { return m_texts[1]; }
    std::string Third() const { return m_texts[2]; }
    std::string Fourth() const { return m_texts[3]; }
    std::string Fifth() const { return m_texts[4]; }

private:
    std::string m_texts[5];
};

} // namespace CorvaneKernel::Osal

namespace Corvane {

// The library's version text with the kernel layer's version texts.
class OstrelVersion
{
public:
    OstrelVersion();
    virtual ~OstrelVersion();
    OstrelVersion(const OstrelVersion&) = delete;
    OstrelVersion& operator=(const OstrelVersion&) = delete;

    std::string Version() const { return m_version; }
    std::string FirstText() const { return m_kernel->First(); }
    std::string SecondText() const { return m_kernel->Second(); }
    std::string ThirdText() const { return m_kernel->Third(); }

private:
    std::string m_version;
    std::unique_ptr<CorvaneKernel::Osal::VersionImpl> m_kernel;
};

} // namespace Corvane
