#!/bin/sh
# Strips a program for the Debian package as Debian's own tools do: the symbols, and the
# sections that only record how it was built (.comment, .note).
exec strip --remove-section=.comment --remove-section=.note "$@"
