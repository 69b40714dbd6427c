# The example update's install command (run by the download manager with sh, in
# the job's download folder): it installs the release notes it downloaded beside
# itself, which is all this harmless update does.
cp release-notes.txt installed-release-notes.txt
