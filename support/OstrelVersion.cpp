/*
 * Sets the fixed version text and creates the kernel layer's text holder.
 */
#include "support/OstrelVersion.h"

namespace Corvane {

OstrelVersion::OstrelVersion()
    : m_version("4.3.0"), m_kernel(std::make_unique<CorvaneKernel::Osal::VersionImpl>())
{
}

OstrelVersion::~OstrelVersion() = default;

} // namespace Corvane
