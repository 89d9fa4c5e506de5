#include "desktop/src/upload/survey/run.hpp"

namespace zev::upload::survey {

SurveyRunOf::SurveyRunOf(engine::JobRun& run, Means means, std::shared_ptr<std::atomic<bool>> stop,
                         std::optional<StudioId> studio)
    : run_(run),
      means_(means),
      stop_(std::move(stop)),
      studio_(studio),
      pace_(run.tuning.starting_in_flight()),
      requests_{means.tokens,
                means.spending,
                [this]() -> std::optional<::zev::net::Halt> {
                    if (stop_ && stop_->load(std::memory_order_acquire))
                        return ::zev::net::Halt::of(::zev::net::Halt::Kind::stop);
                    if (run_.halt_held()) return ::zev::net::Halt::of(::zev::net::Halt::Kind::other);
                    return std::nullopt;
                },
                [this]() -> std::optional<::zev::net::Halt> {
                    if (stop_ && stop_->load(std::memory_order_acquire))
                        return ::zev::net::Halt::of(::zev::net::Halt::Kind::stop);
                    return std::nullopt;
                },
                pace_,
                pace_mutex_,
                means.permits} {}

}  // namespace zev::upload::survey
