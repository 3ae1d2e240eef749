/* SPDX-License-Identifier: Apache-2.0 */
// The subcommands, each taking the arguments after its name (argv[0] is the name)
// and answering the reference program's exit status.
#pragma once

namespace sp800_90b_tool {

int non_iid_command(int argc, char **argv);
int iid_command(int argc, char **argv);
int restart_command(int argc, char **argv);
int conditioning_command(int argc, char **argv);
int transpose_command(int argc, char **argv);

}  // namespace sp800_90b_tool
