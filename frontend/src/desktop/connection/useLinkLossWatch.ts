/** Link-loss handling while a family's main page is mounted: a lost link returns the window to the launcher. */
import { useEffect } from 'react';
import { useNavigate } from 'react-router-dom';
import { connectionController, type ConnectionController } from './controller';

export function useLinkLossWatch(controller: ConnectionController = connectionController): void {
  const navigate = useNavigate();
  useEffect(() => controller.watchLinkLoss({ onLinkLost: () => navigate('/') }), [controller, navigate]);
}
