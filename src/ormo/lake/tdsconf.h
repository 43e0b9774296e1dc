#pragma once
// The driver's private configuration file: connections that require
// encryption go through a named section of it that carries the CA bundle, so
// that the driver checks the server's certificate and host name. The driver's
// connection string has no keyword for a CA file; a section of its
// configuration file is the only place one can go.

#include <string>
#include <string_view>

#include "base/error.h"
#include "ormo/lake/url.h"

namespace tessaro::ormo::lake {

/// The CA bundle used when nothing else is set.
inline constexpr std::string_view kSystemCAFile = "/etc/ssl/certs/ca-certificates.crt";

/// Sets the CA bundle (PEM) that the server's certificate of a connection
/// requiring encryption is checked against; an empty path restores the
/// system's bundle. Applies to connections opened afterwards.
void SetCAFile(std::string path);

/// The TCP port a connection with p goes to: its port; the default port
/// 1433 when it names neither a port nor an instance; 0 for a named
/// instance without a port, whose port is looked up by its name.
int PortTried(const Params& p);

/// The section text for one server: host, port (or instance), protocol
/// version, encryption required and the CA bundle, with the host name
/// checked. Fails, naming the value, when the host is not a plain host name,
/// the instance not a plain instance name, or the CA path holds a character
/// that could end the value or start another line or key.
base::Result<std::string> SectionText(std::string_view name, const Params& p, std::string_view ca_file);

/// Points the driver at the process's private configuration file, made on
/// first call in a new 0700 temporary folder. The file keeps the driver's
/// defaults for every other connection: it has no global section of its own,
/// so the driver goes on to the files it read before (or holds the text of
/// the file FREETDSCONF named before). It sets FREETDSCONF, which the
/// driver reads at every connection, so it must run during set-up, before
/// any thread that connects (or reads the environment) starts; only the
/// first call does anything. Connections that require encryption fail until
/// it has run; the others never need it. Fails when the folder or the file
/// cannot be made.
base::Error PrepareConfig();

/// A section of the private file.
struct Section {
  std::string name;     // as the connection string names it
  std::string ca_file;  // the CA bundle it checks against
};

/// The section for the parameters' server and the current CA bundle,
/// written to the file on first use. Fails when PrepareConfig has not made
/// the file, when the values do not pass SectionText, when the CA bundle
/// cannot be read, or when the file cannot be written;
/// nothing is written then.
base::Result<Section> RequireSection(const Params& p);

}  // namespace tessaro::ormo::lake
