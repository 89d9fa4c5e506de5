#pragma once

// One callable from several lambdas, for visiting a variant with one lambda
// per alternative: std::visit(Overload{[](const A&) {...}, [](const B&) {...}}, v).

namespace zev {

template <class... F>
struct Overload : F... {
    using F::operator()...;
};

}  // namespace zev
