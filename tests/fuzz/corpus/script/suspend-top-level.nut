suspend();
setroottable({});
