/*
 * Defines the shared state's special members where the analyzer and reader types are complete, as
 * destroying through unique_ptr requires.
 */
#include "app_state.h"

#include "analysis/channel_reader.h"
#include "analysis/spectrum_analyzer.h"

AppState::AppState() = default;
AppState::~AppState() = default;
AppState& AppState::operator=(AppState&&) = default;

AppState app;
