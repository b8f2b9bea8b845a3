// The plug-in's dialog under Xvfb.
