#pragma once

#include "QORAEngine/Model/ProductConfig.h"

namespace qora::test {

/**
 * A product that asks both questions and carries offers, unlike the Java product:
 * - goal question (surface "welcome_goal", at most 10 characters of detail): "learn" and "build"
 *   ask for a detail, "run" does not;
 * - next-step question (surface "after_fix"): "course" → audit then the "java_course" offer,
 *   "build_software" → audit then home, "stuck" → guided help, "ai" → AI coding, "docs" → the
 *   "java_course" offer;
 * - catalogue: "java_course" (a web page), "guided_help_plan", "ai_coding_setup" (a web page),
 *   "no_page" (no destination), "local_app" (a destination that is not a web address).
 */
ProductConfig promptsProduct();

/// Installs a product configuration for its lifetime and puts the previous one back afterwards.
class ScopedProductConfig {
public:
    explicit ScopedProductConfig(ProductConfig config);
    ~ScopedProductConfig();
    ScopedProductConfig(const ScopedProductConfig &) = delete;
    ScopedProductConfig &operator=(const ScopedProductConfig &) = delete;

private:
    ProductConfig m_previous;
};

} // namespace qora::test
