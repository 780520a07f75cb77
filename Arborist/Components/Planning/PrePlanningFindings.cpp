#include <Arb/Components/PrePlanningComponent.h>

#include <Platform/Logger.h>

// The findings on the server, their transfer, the server requests and the span windows are
// not in this build yet: their buttons and commands only say so in the log.

namespace Arb::Components::impl {

namespace {

void NotYetBuilt(const char* function) {
    Platform::Logger::LogRecord(Platform::Logger::LevelWarn, function, "Components/PrePlanningComponent", __LINE__,
                                "%s", "This pre-planning operation is not available in this build");
}

} // namespace

void PrePlanningComponentImpl::SetSpanState(const std::vector<std::string>&, const std::string&) {
    NotYetBuilt("Arb::Components::impl::PrePlanningComponentImpl::SetSpanState");
}

void PrePlanningComponentImpl::SetSolveOwnership(bool) {
    NotYetBuilt("Arb::Components::impl::PrePlanningComponentImpl::SetSolveOwnership");
}

void PrePlanningComponentImpl::OnNewTrackedFindings() {
    NotYetBuilt("Arb::Components::impl::PrePlanningComponentImpl::OnNewTrackedFindings");
}

void PrePlanningComponentImpl::OnTransferFindings() {
    NotYetBuilt("Arb::Components::impl::PrePlanningComponentImpl::OnTransferFindings");
}

void PrePlanningComponentImpl::ShowActivities() {
    NotYetBuilt("Arb::Components::impl::PrePlanningComponentImpl::ShowActivities");
}

void PrePlanningComponentImpl::OnGrowthPrediction() {
    NotYetBuilt("Arb::Components::impl::PrePlanningComponentImpl::OnGrowthPrediction");
}

void PrePlanningComponentImpl::OnRiskAssessment() {
    NotYetBuilt("Arb::Components::impl::PrePlanningComponentImpl::OnRiskAssessment");
}

void PrePlanningComponentImpl::ShowSpanDetails(int, ObjectPtr) {
    NotYetBuilt("Arb::Components::impl::PrePlanningComponentImpl::ShowSpanDetails");
}

} // namespace Arb::Components::impl
