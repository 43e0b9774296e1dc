#pragma once
// The server handle and the row mapping the Agent records name, declared
// only: the records' headers need no more, their readers include the rest.

namespace tessaro::ormo {
class Server;
namespace lake {
class Fields;
}  // namespace lake
}  // namespace tessaro::ormo
