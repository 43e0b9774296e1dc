#pragma once
// The resource handlers: one per resource type, each bringing one resource
// to its desired state (or, in test mode, reporting how it differs).
// ResourceBlock::ProcessContext chooses among them by type.
//
// Every handler starts from an empty result, refuses attributes it does not
// know, reads its attributes, reads the actual object and makes each change
// through a HandlerRun (vorn/handler_contract.h). It never writes Messages
// or LogMessage, never changes the context and never closes the handle.
// Handlers that take a context get their own copy.

#include "ormo/server.h"
#include "vorn/parse_context.h"
#include "vorn/process_result.h"
#include "vorn/resource_block.h"

namespace tessaro::vorn {

/// A setting of sys.configurations ("configuration").
ProcessResult processConfiguration(const ResourceBlock& rb, const ormo::Server& srv, bool apply);

/// A server login: SQL login, Windows login or group ("login").
ProcessResult processLoginContext(const ResourceBlock& rb, ParseContext ctx, const ormo::Server& srv, bool apply);

}  // namespace tessaro::vorn
