#!/bin/sh
# The example's setup program: the installer runs it in the installation
# folder once the files are there, with the installer's own arguments.
{
  echo "setup ran in $(pwd)"
  echo "arguments: $*"
  echo "installer: ${sfxname:-unknown}"
} > installed.txt
echo "Example setup: files installed in $(pwd)"
