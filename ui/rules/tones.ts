/** The tone a status is shown in; the badge widget paints each one. */
export type BadgeTone = 'neutral' | 'primary' | 'success' | 'script' | 'verified' | 'warning' | 'danger';
