# fish completion for vornel.
set -l commands run info warn error begin end help
complete -c vornel -f
complete -c vornel -n "not __fish_seen_subcommand_from $commands" -l color -r -f -a "always yes force never no none auto tty if-tty" -d "When to use colour"
complete -c vornel -n "not __fish_seen_subcommand_from $commands" -l no-color -d "No colour"
complete -c vornel -n "not __fish_seen_subcommand_from $commands" -l raw -d "Write TEXT as it is"
complete -c vornel -n "not __fish_seen_subcommand_from $commands" -l help -d "Show the help"
complete -c vornel -n "not __fish_seen_subcommand_from $commands" -l version -d "Show the version"
complete -c vornel -n "not __fish_seen_subcommand_from $commands" -a run -d "Run a command as a step"
complete -c vornel -n "not __fish_seen_subcommand_from $commands" -a info -d "A message line, green bullet"
complete -c vornel -n "not __fish_seen_subcommand_from $commands" -a warn -d "A message line, yellow bullet"
complete -c vornel -n "not __fish_seen_subcommand_from $commands" -a error -d "A message line, red bullet"
complete -c vornel -n "not __fish_seen_subcommand_from $commands" -a begin -d "Announce a step"
complete -c vornel -n "not __fish_seen_subcommand_from $commands" -a end -d "Close a step"
complete -c vornel -n "not __fish_seen_subcommand_from $commands" -a help -d "Show the help"
complete -c vornel -n "__fish_seen_subcommand_from help" -a "run info warn error begin end"
complete -c vornel -n "__fish_seen_subcommand_from run; and not contains -- -- (commandline -opc)" -l show -r -f -a "fail always never" -d "When to show the output"
complete -c vornel -n "__fish_seen_subcommand_from run; and not contains -- -- (commandline -opc)" -l heartbeat -r -d "Time between heartbeat lines"
complete -c vornel -n "__fish_seen_subcommand_from run; and not contains -- -- (commandline -opc)" -l timeout -r -d "End the command after this long"
complete -c vornel -n "__fish_seen_subcommand_from run; and not contains -- -- (commandline -opc)" -l kill-after -r -d "The time from SIGTERM to SIGKILL"
complete -c vornel -n "__fish_seen_subcommand_from run; and not contains -- -- (commandline -opc)" -l retries -r -d "Run a failing step again, up to N more times"
complete -c vornel -n "__fish_seen_subcommand_from run; and not contains -- -- (commandline -opc)" -l junit -F -d "Write a JUnit XML report"
complete -c vornel -n "__fish_seen_subcommand_from run; and not contains -- -- (commandline -opc)" -l tail -r -d "After a failure, only the last N lines"
complete -c vornel -n "__fish_seen_subcommand_from run; and not contains -- -- (commandline -opc)" -l keep-limit -r -d "The most kept output in TMPDIR"
complete -c vornel -n "__fish_seen_subcommand_from run; and not contains -- -- (commandline -opc)" -s j -l jobs -x -a "1 2 4 8 16" -d "At most N steps at once"
complete -c vornel -n "__fish_seen_subcommand_from run; and not contains -- -- (commandline -opc)" -l keep-going -d "Run every step whatever fails"
complete -c vornel -n "__fish_seen_subcommand_from run; and not contains -- -- (commandline -opc)" -l fail-fast -d "After a failure, start no step and end the rest"
complete -c vornel -n "__fish_seen_subcommand_from run; and not contains -- -- (commandline -opc)" -l keep-order -d "Write the blocks in the order the steps were given"
complete -c vornel -n "__fish_seen_subcommand_from run; and not contains -- -- (commandline -opc)" -l jobserver -d "With no jobserver above, be one for the steps"
complete -c vornel -n "__fish_seen_subcommand_from run; and not contains -- -- (commandline -opc)" -l pty -d "Each step writes to a pseudo-terminal of its own"
complete -c vornel -n "__fish_seen_subcommand_from run; and not contains -- -- (commandline -opc)" -l step -r -d "A step: TEXT COMMAND"
complete -c vornel -n "__fish_seen_subcommand_from run; and not contains -- -- (commandline -opc)" -l shard -x -a "auto 1/2 2/2" -d "Run only the K-th of N shares of the steps"
complete -c vornel -n "__fish_seen_subcommand_from run; and not contains -- -- (commandline -opc)" -l durations -F -d "Balance the shares by an earlier JUnit report"
complete -c vornel -n "__fish_seen_subcommand_from run; and not contains -- -- (commandline -opc)" -l steps -r -F -d "Steps from a file, TEXT: COMMAND a line"
complete -c vornel -n "__fish_seen_subcommand_from end" -l warn -d "A warning bullet for the text"

# After run's --, a command line of its own, as sudo and time complete it.
function __vornel_after_dashes
    set -l tokens (commandline -opc)
    contains -- run $tokens; and contains -- -- $tokens
end
function __vornel_command_line
    set -l tokens (commandline -opc)
    set -l i (contains -i -- -- $tokens)
    set -l rest
    if test $i -lt (count $tokens)
        set rest $tokens[(math $i + 1)..-1]
    end
    complete -C (string join -- ' ' (string escape -- $rest) (commandline -ct))
end
complete -c vornel -n __vornel_after_dashes -x -a '(__vornel_command_line)'
