# Disables the web servers' snippets of the web search where they are
# enabled: the link lighty-enable-mod made, and the Apache configuration
# through Apache's own helper (a2disconf's link where that is missing).
disable_snippets() {
	lighttpd_enabled=@QUORVEL_SYSCONF_DIR@/lighttpd/conf-enabled/90-quorvel.conf
	apache_enabled=@QUORVEL_SYSCONF_DIR@/apache2/conf-enabled/quorvel.conf
	if [ -L "$lighttpd_enabled" ]; then
		rm -f "$lighttpd_enabled"
		if command -v invoke-rc.d >/dev/null && [ -x /etc/init.d/lighttpd ]; then
			invoke-rc.d lighttpd reload || true
		fi
	fi
	if [ -e /usr/share/apache2/apache2-maintscript-helper ]; then
		. /usr/share/apache2/apache2-maintscript-helper
		apache2_invoke disconf quorvel || return 1
	elif [ -L "$apache_enabled" ]; then
		rm -f "$apache_enabled"
	fi
}
