#pragma once

#include <type_traits>
#include <variant>

namespace qora {

// Builds one visitor out of several lambdas, for std::visit over the model's case types:
//   std::visit(Overloaded{[](const A &) { ... }, [](const B &) { ... }}, value);
template <class... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

// True when T is exactly one of the alternatives of the variant V (after dropping cv/ref).
template <class T, class V> struct IsVariantAlternative : std::false_type {
};
template <class T, class... Ts>
struct IsVariantAlternative<T, std::variant<Ts...>>
    : std::bool_constant<(std::is_same_v<std::remove_cvref_t<T>, Ts> || ...)> {
};

// Constrains the converting constructor of a case wrapper to its own case structs.
template <class T, class V>
concept VariantAlternative = IsVariantAlternative<T, V>::value;

} // namespace qora
