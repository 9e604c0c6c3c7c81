#!/usr/bin/env python3
"""Types a command line and a Tab into an interactive shell in a
pseudo-terminal, with the completion scripts of BUILD loaded, and prints
the line as the shell's completion left it.

  completion_pty.py bash|zsh BUILD TYPED"""
import os
import pty
import select
import sys
import time

shell, build, typed = sys.argv[1:4]
pid, fd = pty.fork()
if pid == 0:
    os.environ.update(PS1="$ ", PROMPT="$ ", TERM="dumb", INPUTRC="/dev/null", HOME=os.getcwd())
    if shell == "bash":
        os.execvp("bash", ["bash", "--norc", "--noprofile", "-i"])
    os.execvp("zsh", ["zsh", "-f", "-i"])


def read_until(marker, out=b"", limit=20.0):
    end = time.time() + limit
    while marker not in out and time.time() < end:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                out += os.read(fd, 4096)
            except OSError:
                break
    return out


# Runs a command line and waits until it is done and the next prompt is up:
# it ends with an echo of a tag, which only the output (not the echo of the
# typed line, where the tag is split by quotes) shows whole.
step = 0


def command(text):
    global step
    step += 1
    tag = f"@@{step}@@".encode()
    os.write(fd, text.encode() + f"; echo @@{step}''@@\n".encode())
    out = read_until(tag)
    after = read_until(b"$ ", out[out.find(tag) + len(tag):] if tag in out else b"")
    return out + after


read_until(b"$ ")
if shell == "bash":
    command(f". {build}/completion/bash/voltkeys; . {build}/completion/bash/voltenv; "
            "bind 'set bell-style none'; bind -x '\"\\C-xy\": printf @@%s@@ done'")
else:
    command(f"fpath=({build}/completion/zsh $fpath); autoload -U compinit; compinit -u -D; "
            "setopt interactive_comments; unsetopt beep; "
            "done_() { print -n @@done''@@ }; zle -N done_; bindkey '^Xy' done_")
# The line and its Tab, then Ctrl+X y, bound above to print a tag: the shell
# reads its keys in turn, so the tag shows once the completion is done.
# Then the line is made a comment (Ctrl+A, "# "), entered, and read back
# from the history.
os.write(fd, typed.encode() + b"\t\x18y")
read_until(b"@@done@@")
os.write(fd, b"\x01# \n")
out = command("fc -ln -1").decode(errors="replace")
os.write(fd, b"exit\n")
lines = [l.strip() for l in out.replace("\r", "\n").split("\n")]
found = [l[1:].strip() for l in lines if l.startswith("#") and l[1:].strip()]
print(found[-1] if found else "(nothing) " + repr(out))
